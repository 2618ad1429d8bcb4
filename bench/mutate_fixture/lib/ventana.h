#pragma once

// True when the level lies within the window [10, 20].
bool enVentana(int nivel);
