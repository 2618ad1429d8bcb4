#pragma once

// True when the level lies in the channel's band: 100 wide from channel * 100.
bool enBanda(int nivel, int canal);

// The window's middle level (no test calls it).
int centro();
