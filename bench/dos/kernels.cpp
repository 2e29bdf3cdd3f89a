// kernels.cpp: the effects' kernels as the DOS program runs them, counted on the
// build machine. bench/dos/kernels.sh compiles this with the effects for a 32-bit x86
// host with the DOS program's processor and optimisation flags and counts each
// kernel's instructions per call; the instructions are the DOS program's but for its
// operand-size and address-size prefixes. A stand-in for the machine: memory for the
// buffers and video memory, the runtime's random generator and memory routines.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/video.h"
#include "effects/double_plasma_rotation.h"
#include "effects/fire.h"
#include "effects/font.h"
#include "effects/particles.h"
#include "effects/plasma.h"
#include "effects/plasma_rotation.h"
#include "effects/trig.h"
#include "effects/twist.h"
#include "platform/machine.h"
#include "platform/random.h"
#include "platform/services.h"

std::uint8_t videoSegmentA000[65536];

// The DOS runtime's copy and fill (dos/runtime.cpp) in place of the C
// library's: four bytes a string instruction, then the rest.
extern "C" void* memcpy(void* destination, const void* source, std::size_t count) {
    void* d = destination;
    std::size_t words = count / 4, rest = count % 4;
    asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb"
                 : "+D"(d), "+S"(source), "+c"(words)
                 : "r"(rest)
                 : "memory");
    return destination;
}

extern "C" void* memset(void* destination, int value, std::size_t count) {
    void* d = destination;
    std::size_t words = count / 4, rest = count % 4;
    unsigned fill = (unsigned char)value * 0x01010101u;
    asm volatile("rep stosl\n\tmovl %3, %%ecx\n\trep stosb"
                 : "+D"(d), "+c"(words)
                 : "a"(fill), "r"(rest)
                 : "memory");
    return destination;
}

namespace {
std::uint32_t randomState = 1;
FrameBuffer buffers[3];
}  // namespace

void biosSetVideoMode(std::uint8_t) {}
void biosSetDacBlock(std::uint8_t, std::uint16_t, const std::uint8_t*) {}
void portWrite(std::uint16_t, std::uint8_t) {}
std::uint8_t portRead(std::uint16_t) { return 0; }
void videoPresentBegin() {}
void videoPresentEnd() {}
void crtSeedRandom(std::uint32_t seed) { randomState = seed; }
int crtRandom() { return portableRandom(randomState); }
void crtRandomDraws(std::int16_t* draws, int count) { portableRandomDraws(randomState, draws, count); }
int dosKeyWaiting() { return 0; }
void dosDelay(std::uint16_t) {}
void exitShow() { std::exit(0); }

namespace {

int calls = 10;
const char captionText[] = "THE FIRE BURNS THE TEXT";
FrameBuffer captionFire;  // 60 frames of the fire with the caption over it
FrameBuffer hotPicture;  // bytes 64 to 223 all over
std::int16_t angle = 0;
std::uint8_t feedback = 32;
std::int16_t u = 255, t = 0;

struct Kernel {
    const char* name;
    void (*run)();
};

const Kernel kernels[] = {
    {"fire", [] { fireFrame(); }},
    {"plasmaField", [] { plasmaField(workBuffer, u, t, feedback); stepPhases(u, t, 3); }},
    {"turnField", [] { std::int16_t s, c; turnFactors(angle, s, c); turnField(s, c); stepAngle(angle); }},
    {"sampleGrids", [] { std::int16_t s, c; turnFactors(angle, s, c); sampleGrids(workBuffer, extraBuffer, s, c); stepAngle(angle); }},
    {"twistFrame", [] { twistFrame(std::int16_t(210 - angle % 211)); angle = std::int16_t(angle + 7); }},
    {"particlesWander", [] { particlesWander(); }},
    {"particlesFall", [] { particlesFall(); }},
    {"wanderFrame", [] { particlesWander(); fireFrame(); }},  // a wander scene's frame but the present
    // The first steps of the fire scene burn through the half-tone logo: every pixel hot
    // (16 000 of the instructions are the picture's copy into backBuffer).
    {"fireOnPicture", [] {
         std::memcpy(*backBuffer, hotPicture, sizeof(FrameBuffer));
         fireFrame();
     }},
    // A frame of the scroller: the fire, burning the caption drawn the frame before,
    // then the caption (its fire made by 60 such frames first, as in the scene).
    {"captionFrame", [] {
         fireFrame();
         drawText(captionText, 40, 100);
     }},
    {"presentFrame", [] { presentFrame(); }},
    {"clearBackBuffer", [] { clearBackBuffer(); }},
};

// The calls callgrind counts (--toggle-collect=measuredCalls).
[[gnu::noinline]] void measuredCalls(const Kernel& kernel) {
    for (int i = 0; i < calls; ++i) kernel.run();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kernels KERNEL [CALLS]\n");
        return 2;
    }
    if (argc > 2) calls = std::atoi(argv[2]);
    backBuffer = &buffers[0];
    workBuffer = &buffers[1];
    extraBuffer = &buffers[2];
    buildTrigTables();
    initParticles();
    for (std::size_t i = 0; i < sizeof(FrameBuffer); ++i) hotPicture[i] = std::uint8_t(64 + (i * 7919) % 160);
    crtSeedRandom(1234);
    // A picture of the kind the show gives: a burning fire in every buffer.
    for (int frame = 0; frame < 60; ++frame) fireFrame();
    std::memcpy(*workBuffer, *backBuffer, sizeof(FrameBuffer));
    std::memcpy(*extraBuffer, *backBuffer, sizeof(FrameBuffer));
    if (!std::strcmp(argv[1], "wanderFrame")) {  // the swarm spread out, as halfway through the scene
        for (int frame = 0; frame < 200; ++frame) {
            particlesWander();
            fireFrame();
        }
    }
    if (!std::strcmp(argv[1], "captionFrame")) {
        std::memset(*backBuffer, 0, sizeof(FrameBuffer));
        for (int frame = 0; frame < 60; ++frame) {
            fireFrame();
            drawText(captionText, 40, 100);
        }
    }
    for (const Kernel& kernel : kernels)
        if (!std::strcmp(kernel.name, argv[1])) {
            kernel.run();
            measuredCalls(kernel);
            return 0;
        }
    std::fprintf(stderr, "kernels: no kernel %s\n", argv[1]);
    return 2;
}
