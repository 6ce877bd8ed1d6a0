// The public settings and book functions: traced here, carried out by the
// device services.
#include "inkview.h"

#include <string>

#include "device/device.h"
#include "services/services.h"
#include "support/guard.h"
#include "trace/trace.h"

using inkview::guarded;
namespace services = inkview::services;

namespace {

// Only the functions that need the device's service state go through here; ReadString works on the
// config its caller hands in.
services::ServiceState &kept() { return inkview::device().services(); }

} // namespace

extern "C" {

InkConfig *GetGlobalConfig(void)
{
    return guarded("GetGlobalConfig", static_cast<InkConfig *>(nullptr), [] {
        // The config is fetched before the trace line because its pointer is part of that line,
        // and the reason follows as a comment. A reason changes nothing for the caller, who gets
        // config as it came.
        InkConfig *config = services::global_config(kept());
        inkview::device().trace().call_result("GetGlobalConfig", config);
        if (const std::string &reason = services::global_config_reason(kept()); !reason.empty())
            inkview::device().trace().comment(reason);
        return config;
    });
}

const char *ReadString(InkConfig *config, const char *key, const char *deflt)
{
    return guarded("ReadString", static_cast<const char *>(nullptr), [&] {
        // A failed read returns null even when deflt was given, so a caller can't count on its
        // default coming back; the reason goes to the trace alone.
        const auto value = services::read_string(config, key, deflt);
        inkview::device().trace().call_result("ReadString", value ? *value : nullptr, config, key, deflt);
        if (!value) inkview::device().trace().comment(value.reason());
        return value ? *value : nullptr;
    });
}

ibitmap *GetBookCover(const char *path, int width, int height)
{
    return guarded("GetBookCover", static_cast<ibitmap *>(nullptr), [&] {
        const auto cover = services::book_cover(kept(), path, width, height);
        // The cast gives the trace the same const pointer type that DrawBitmap passes, while the
        // caller still gets a pointer it may write through.
        inkview::device().trace().call_result("GetBookCover", static_cast<const ibitmap *>(cover ? *cover : nullptr),
                                              path, width, height);
        if (!cover) inkview::device().trace().comment(cover.reason());
        return cover ? *cover : nullptr;
    });
}

const InkFileType *FileType(const char *path)
{
    return guarded("FileType", static_cast<const InkFileType *>(nullptr), [&] {
        const auto type = services::file_type(kept(), path);
        inkview::device().trace().call_result("FileType", type ? *type : nullptr, path);
        if (!type) inkview::device().trace().comment(type.reason());
        return type ? *type : nullptr;
    });
}

void SetFileHandler(const char *path, const char *name)
{
    guarded("SetFileHandler", [&] {
        // With no result to record, the call is traced first, so whatever the service adds to the
        // trace comes after it.
        inkview::device().trace().call("SetFileHandler", path, name);
        services::set_file_handler(kept(), path, name);
    });
}

void OpenBook(const char *path, const char *param, int flags)
{
    guarded("OpenBook", [&] {
        inkview::device().trace().call("OpenBook", path, param, flags);
        services::open_book(kept(), path, param, flags);
    });
}

} // extern "C"
