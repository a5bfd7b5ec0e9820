#pragma once

// The version of the library these headers belong to. GetVersion() gives the same text at run time.
#define QUORVEX_VERSION_MAJOR 11
#define QUORVEX_VERSION_MINOR 6
#define QUORVEX_VERSION_PATCH 50
#define QUORVEX_VERSION_BUILD 9329
#define QUORVEX_VERSION_STRING "11.6.50.9329"
