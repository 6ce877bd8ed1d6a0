// The cover that the device in use finds for a book, owned, for tests that
// look at the bitmap and, when they ask, at why there is none.
#pragma once

#include <string>

#include "device/device.h"
#include "owned_bitmap.h"
#include "services/services.h"

namespace inkview_test {

inline fixtures::OwnedBitmap cover_of(const char *path, int width, int height, std::string *reason = nullptr)
{
    auto cover = inkview::services::book_cover(inkview::device().services(), path, width, height);
    if (reason) *reason = cover.reason();
    return fixtures::OwnedBitmap(cover ? *cover : nullptr);
}

} // namespace inkview_test
