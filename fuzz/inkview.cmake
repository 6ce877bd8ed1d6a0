# libFuzzer target of the host device library: event scripts, text layout
# and drawing calls with arbitrary arguments. Seeds in fuzz/seeds/inkview/.
bookinfo_add_fuzzer(inkview_input_fuzzer inkview_input_fuzzer.cpp)
target_link_libraries(inkview_input_fuzzer PRIVATE inkview_internals)
