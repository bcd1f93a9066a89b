#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace plat {

// Windows error codes the platform reports (GetLastError values).
enum SystemErrorCode : std::uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorNotEnoughMemory = 8,
    kErrorWriteProtect = 19,
    kErrorNotSameDevice = 17,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorInvalidName = 123,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
    kErrorServiceRequestTimeout = 1053,
    kErrorServiceAlreadyRunning = 1056,
    kErrorServiceDoesNotExist = 1060,
    kErrorServiceCannotAcceptControl = 1061,
    kErrorServiceNotActive = 1062,
    kErrorIoDevice = 1117,
    kErrorNoAssociation = 1155,
};

// A failure as Windows reports it: the code and the system's own text for it,
// in the system's language (FormatMessage), UTF-8, without the line break
// Windows ends its texts with.
struct SystemError {
    std::uint32_t code = kErrorSuccess;
    std::string message;
};

// Why the calling thread's last failed call failed, as GetLastError tells it.
// The file operations (delete, move, copy, folder creation, tree deletion),
// the service requests, the registry opens and the shell's hidden run set it
// when they return failure; read it right after that call.
SystemError lastSystemError();

// The system's text for an error code; empty when the system has none.
std::string systemMessage(std::uint32_t code);

// The Windows code for a failure of the C library (an errno value), as
// Windows reports the same failure; 0 for a value it has no code for.
std::uint32_t windowsCodeForErrno(int errnoValue);

// The Windows code behind an error of std::filesystem or of the C library
// (the system's own category carries Windows codes on Windows and errno
// values elsewhere); 0 when there is none to tell.
std::uint32_t systemCodeOf(const std::error_code& error);

}  // namespace plat
