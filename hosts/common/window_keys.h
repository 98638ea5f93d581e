// The keys of both windows that the game never sees, named the same in each: each host
// reads its system's key codes into these (hosts/sdl/key_translation.h,
// hosts/win32/win32_keys.h), and hosts/common/window_host.cpp acts on them.
#pragma once

// The windows' own keys: Alt+Enter full screen, Ctrl+F5 and PrintScreen a screenshot,
// Ctrl+F6 the next scaling, Ctrl+F7 and Ctrl+F8 the volume down and up; Game for the rest.
enum class WindowKey { Game, FullScreen, Screenshot, NextScale, Softer, Louder };
// The keys a watched replay reads; Other for the rest (which it swallows).
enum class ViewerKey { Other, Tab, Esc, Space, R, Left, Right };
