#include "fuzz/LinkModel.h"

#include "tests/native/ReferenceModels.h"

void CutFrames(std::string& buffer, std::string_view bytes, std::vector<std::string>& texts) {
  buffer.append(bytes);
  model::DropLeadingNoise(buffer);
  for (;;) {
    model::Unpacked frame = model::UnpackMessage(buffer);
    if (!frame.removed) break;
    model::DropLeadingNoise(buffer);
    if (!frame.text.empty()) texts.push_back(std::move(frame.text));
  }
}
