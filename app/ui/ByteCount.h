#pragma once
// Sizes as a file manager shows them: decimal units, German digits
// ("16 GB", "15,99 GB", "512 KB", "300 Byte").
#include <cstdint>

#include <QString>

namespace brelvaro::ui {

class ByteCount {
public:
    static QString fileStyle(std::int64_t bytes);
};

} // namespace brelvaro::ui
