/*
 * Counts bytes only after the wrapped device's write returns, so a write that throws goes
 * unreported.
 */
#include "tools/brelvaro-mkfs/ProgressDevice.h"

namespace brelvaro::mkfscli {

void ProgressDevice::write(std::span<const std::uint8_t> data, std::uint64_t position)
{
    m_inner.write(data, position);
    m_bytesWritten += data.size();
    if (m_report)
        m_report(m_bytesWritten);
}

} // namespace brelvaro::mkfscli
