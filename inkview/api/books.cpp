// The public settings and book functions: traced here, carried out by the
// device services.
#include "inkview.h"

#include <string>

#include "api/guard.h"
#include "services/services.h"
#include "trace/trace.h"

using inkview::guarded;
namespace services = inkview::services;

extern "C" {

InkConfig *GetGlobalConfig(void)
{
    return guarded("GetGlobalConfig", static_cast<InkConfig *>(nullptr), [] {
        InkConfig *config = services::global_config();
        inkview::trace::call_result("GetGlobalConfig", config);
        if (const std::string &problem = services::global_config_problem(); !problem.empty())
            inkview::trace::comment(problem);
        return config;
    });
}

const char *ReadString(InkConfig *config, const char *key, const char *deflt)
{
    return guarded("ReadString", static_cast<const char *>(nullptr), [&] {
        const auto value = services::read_string(config, key, deflt);
        inkview::trace::call_result("ReadString", value ? *value : nullptr, config, key, deflt);
        if (!value) inkview::trace::comment(value.reason());
        return value ? *value : nullptr;
    });
}

ibitmap *GetBookCover(const char *path, int width, int height)
{
    return guarded("GetBookCover", static_cast<ibitmap *>(nullptr), [&] {
        std::string reason;
        ibitmap *cover = services::book_cover(path, width, height, &reason);
        inkview::trace::call_result("GetBookCover", static_cast<const ibitmap *>(cover), path, width, height);
        if (!cover) inkview::trace::comment(reason);
        return cover;
    });
}

const InkFileType *FileType(const char *path)
{
    return guarded("FileType", static_cast<const InkFileType *>(nullptr), [&] {
        const auto type = services::file_type(path);
        inkview::trace::call_result("FileType", type ? *type : nullptr, path);
        if (!type) inkview::trace::comment(type.reason());
        return type ? *type : nullptr;
    });
}

void SetFileHandler(const char *path, const char *name)
{
    guarded("SetFileHandler", [&] {
        inkview::trace::call("SetFileHandler", path, name);
        services::set_file_handler(path, name);
    });
}

void OpenBook(const char *path, const char *param, int flags)
{
    guarded("OpenBook", [&] {
        inkview::trace::call("OpenBook", path, param, flags);
        services::open_book(path, param, flags);
    });
}

} // extern "C"
