// libtralun: the master/slave serial protocol of the module bus.
#pragma once

#include "libtralun/tralun_intercambio.h"
#include "libtralun/tralun_mensaje.h"
#include "libtralun/tralun_puerto.h"
#include "libtralun/tralun_utilidades.h"
