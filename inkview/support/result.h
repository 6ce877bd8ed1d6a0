// The library's fallible calls answer with helpers::Result: a value, or the
// reason there is none, which the public function writes into the trace as
// a comment after its call. Internal to inkview.
#pragma once

#include "helpers/result.h"

namespace inkview {
using helpers::Failure;
using helpers::Result;
} // namespace inkview

namespace inkview::services {
using helpers::Failure;
using helpers::Result;
} // namespace inkview::services
