# Copies a plain script that defines one global, adding the line that makes
# it an ES module exporting that global as its default:
#   cmake -DINPUT=lib.js -DOUTPUT=out.js -DEXPORT=name -P EsModule.cmake
file(READ "${INPUT}" script)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUTPUT}.new" "${script}\nexport default ${EXPORT};\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
