#pragma once
// A sparse image file in a directory of its own under the temp directory,
// removed with its directory when the object goes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

class ImageFile {
public:
    explicit ImageFile(std::uint64_t bytes, const std::string& name = "volume.img")
    {
        directory = std::filesystem::temp_directory_path() / ("brelvaro-format-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(directory);
        path = directory / name;
        { std::ofstream create(path, std::ios::binary); }
        std::filesystem::resize_file(path, bytes);
    }
    ~ImageFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    std::string string() const { return path.string(); }

    std::filesystem::path directory;
    std::filesystem::path path;

private:
    static int& counter()
    {
        static int next = 0;
        return next;
    }
};
