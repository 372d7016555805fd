#include "fskit/ErrorToFS.h"

#include <string>

#include "device/NTFSError.h"
#include "fskit/Services.h"
#include "platform/fskit/FSError.h"

std::exception_ptr errorToFS(std::exception_ptr error, std::string_view operation)
{
    try {
        std::rethrow_exception(error);
    } catch (const brelvaro::device::NTFSError& ntfs) {
        logger().error("NTFS-Fehler [" + std::string(operation) + "]: " + ntfs.description());
        return fsErrorForPOSIXError(ntfs.posixCode());
    } catch (...) {
        return error;
    }
}
