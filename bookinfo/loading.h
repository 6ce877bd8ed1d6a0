// Start-up and package loading: from the command line to the records that
// the page shows. Every failure is fatal and carries the one message the
// program shows for it; the caller shows it and ends.
#pragma once

#include <cstddef>

struct LoadResult {
    const char *fatal_message = nullptr; // null: loaded
    bool loaded() const { return fatal_message == nullptr; }
};

// Largest package document read: far above any real one, and a guard
// against an entry that claims (or inflates to) gigabytes.
constexpr std::size_t package_document_limit = 16u * 1024 * 1024;

// The argument, the container, the package document, its metadata and the
// description: BookPath, BookMetadata and DescriptionText. Uses no device
// service.
LoadResult load_package(int argc, char **argv) noexcept;

// BookCover: the device's cover of the book, else the built-in placeholder.
void fetch_cover(const char *path) noexcept;

// HandlerList from a comma-separated program list (null or empty: none).
// Empty names between commas are entries; a trailing comma adds none.
// Names beyond the table's 50, and names longer than 127 bytes, are
// dropped rather than cut: a cut name would name another application.
void split_handler_list(const char *programs) noexcept;

// Everything before the event loop: load_package, then the cover and the
// applications registered for the book's type.
LoadResult load_book(int argc, char **argv) noexcept;
