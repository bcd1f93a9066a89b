#pragma once

// libzip's and zlib's failures in the words of the other file failures:
// what the library was doing, and the system's cause behind it.
#include <zip.h>

#include "common/falhas_arquivo.h"

TMotivo motivoZip(const zip_error_t* erro);
TMotivo motivoZip(zip_t* z);
TMotivo motivoZip(int codigoZip);
// A failure of zlib's inflate or deflate (Z_DATA_ERROR, Z_MEM_ERROR...).
TMotivo motivoZlib(int codigoZlib);
