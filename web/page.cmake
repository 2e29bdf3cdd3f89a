# page.cmake: the show as a web page (Emscripten), in place of the native program.
#
# nocturn.js and nocturn.wasm come out of the same show and machine sources as the
# native program, with the browser backend; index.html, page.js and page.css are
# copied beside them, so the build folder is the page.
#
# The show's waits give the page back its event loop through Asyncify; the
# farewell's ProcessExit is a C++ exception, so exceptions are on everywhere.
target_compile_options(nocturn_platform PUBLIC -fexceptions)
# WebAssembly's 128-bit vectors and bulk memory operations (every browser of the last
# years has them): the compiler vectorises the effects' loops, and a block copy is one
# memory.copy instead of a call out to JavaScript.
target_compile_options(nocturn_platform PUBLIC -msimd128 -mbulk-memory)

# The screenshots and the video (nocturn_capture) write files to a disk the page does
# not have, and are not built; the trace (and the output file it writes through) goes
# to the page's own file system.
add_executable(nocturn web/backend.cpp)
target_link_libraries(nocturn PRIVATE nocturn_player nocturn_host)
target_link_options(nocturn PRIVATE
  -fexceptions
  -mbulk-memory
  -sASYNCIFY
  -sASYNCIFY_STACK_SIZE=65536
  # The runtime's draws only compute and never wait: they need no Asyncify code of
  # their own (the tests' generator, an indirect call that makes Asyncify assume a
  # wait, is never set on the page), nor then does the fire that calls them.
  "-sASYNCIFY_REMOVE=[\"crtRandom*\"]"
  -sALLOW_MEMORY_GROWTH
  -sENVIRONMENT=web
  -sMODULARIZE
  -sEXPORT_NAME=createNocturn
  -sEXPORTED_RUNTIME_METHODS=ccall,FS,UTF8ToString
  -sEXIT_RUNTIME=0
  --no-entry)

# Debian's emcc runs JavaScript tools whose modules Node.js finds only through
# NODE_PATH; the link runs them, so it carries the variable itself.
set(NOCTURN_NODE_PATH "/usr/share/nodejs" CACHE PATH "Node.js modules of Emscripten's JavaScript tools")
set_property(TARGET nocturn PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=${NOCTURN_NODE_PATH}")

# The page's own files, copied beside the program at every build (an edit to them
# alone rebuilds nothing else).
add_custom_target(page ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different index.html page_tools.js page.js page.css ${CMAKE_BINARY_DIR}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
  DEPENDS nocturn)
