#include "extension/fskit/ErrorToFS.h"

#include <string>

#include "extension/device/NTFSError.h"
#include "extension/fskit/Services.h"
#include "platform/fskit/FSError.h"

namespace brelvaro::fskit {

std::exception_ptr errorToFS(std::exception_ptr error, std::string_view operation)
{
    try {
        std::rethrow_exception(error);
    } catch (const device::NTFSError& ntfs) {
        logger().error("NTFS-Fehler [" + std::string(operation) + "]: " + ntfs.description());
        return framework::fsErrorForPOSIXError(ntfs.posixCode());
    } catch (...) {
        return error;
    }
}

} // namespace brelvaro::fskit
