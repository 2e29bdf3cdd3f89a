// x11_faults.h: what the window does with the faults of its X display: a connection
// that is lost in the middle of the show (its server ends, the link breaks), and the
// harmless error of a message sent to a window that is already gone.
#pragma once

namespace desktop {

// Called by the window before SDL's X video starts: SDL keeps the handlers it finds
// as the ones to hand on to, and puts them back when it ends (where the error of a
// SendEvent shows).
// - A lost connection says so in one line of ours, removes the outputs' partial files
//   and ends the program at once (exit 1). Xlib's own handler would print its line and
//   call exit(), whose static destructors run while the machine's thread still uses
//   what they destroy.
// - A BadWindow error of a SendEvent is ignored. SDL wakes its own event wait by
//   sending a message to the window through a second connection; when the key that
//   closes the window is what woke it, the server may take the window's destruction
//   on the first connection before the message on the second, and the error that
//   comes back would end the program at SDL_Quit (exit 1, Xlib's "BadWindow ...
//   X_SendEvent"), more often the busier the machine.
void handleX11Faults();

}  // namespace desktop
