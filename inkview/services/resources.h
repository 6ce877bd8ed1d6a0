// Owners for the C resources that the device services use: file
// descriptors, libzip archives and files, libxml2 documents and strings.
// Internal to inkview.
#pragma once

#include <cstddef>
#include <memory>

#include <libxml/tree.h>
#include <unistd.h>
#include <zip.h>

namespace inkview::services {

// A file descriptor as a unique_ptr "pointer": -1 is null.
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(std::nullptr_t) {}
    explicit Descriptor(int fd) : fd_(fd) {}
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    friend bool operator==(Descriptor a, Descriptor b) { return a.fd_ == b.fd_; }
    friend bool operator==(Descriptor a, std::nullptr_t) { return a.fd_ < 0; }

private:
    int fd_ = -1;
};

struct DescriptorClose {
    using pointer = Descriptor;
    void operator()(Descriptor fd) const { ::close(fd.get()); }
};
using UniqueFd = std::unique_ptr<Descriptor, DescriptorClose>;

struct ZipClose {
    void operator()(zip_t *archive) const { zip_discard(archive); } // read only: nothing to write back
};
using ZipArchive = std::unique_ptr<zip_t, ZipClose>;

struct ZipFileClose {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

struct XmlStringFree {
    void operator()(xmlChar *text) const { xmlFree(text); }
};
using XmlString = std::unique_ptr<xmlChar, XmlStringFree>;

} // namespace inkview::services
