#pragma once
// The literal model of the framing as the link fuzzer feeds it. Built apart
// and without the fuzzer's instrumentation or the sanitizers: its byte loops
// over a megabyte of flood would otherwise take most of each run, and its
// branches are the model's, not the module's.
#include <string>
#include <string_view>
#include <vector>

// Appends bytes to buffer and cuts frames out of it with the receive loop's
// steps: noise goes on arrival and after each frame, empty payloads are
// skipped. The texts cut are appended to texts.
void CutFrames(std::string& buffer, std::string_view bytes, std::vector<std::string>& texts);
