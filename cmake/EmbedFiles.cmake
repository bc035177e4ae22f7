# Writes a C++ file that holds the given files' bytes, for a program that
# serves them without files beside it:
#   cmake -DOUTPUT=PageFiles.cpp -DFILES="a.html;b.css" -P EmbedFiles.cmake
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  # A zero at the end, so that an empty file is an array too.
  string(APPEND arrays "const unsigned char kFile${index}[] = {\n    ${bytes}0};\n")
  string(APPEND entries "      {\"${name}\", kFile${index}, sizeof kFile${index} - 1},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new"
  "// Made by cmake/EmbedFiles.cmake from the page's files.\n"
  "#include \"programs/web/PageFiles.h\"\n\n"
  "namespace {\n${arrays}}  // namespace\n\n"
  "std::vector<PageFile> BuiltInPage() {\n  return {\n${entries}  };\n}\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
