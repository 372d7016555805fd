#pragma once

namespace brelvaro::framework {

// An object of a mounted volume (file or directory) that the framework holds
// on to between requests. Volumes derive their own item types from it.
class FSItem {
public:
    virtual ~FSItem() = default;
};

} // namespace brelvaro::framework
