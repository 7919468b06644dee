# Writes a C++ source that holds the given files as byte arrays, for the station's web page.
#   cmake -DOUTPUT=file.cpp -DBASE=dir -DFILES=a.html,b.js -P EmbedFiles.cmake
# Each file's bytes become an array; the table maps request paths ("index.html" is served as "/")
# to their content type and bytes.
set(types_html "text/html; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_svg "image/svg+xml")

string(REPLACE "," ";" FILES "${FILES}")
set(arrays "")
set(table "")
set(index 0)
foreach(name IN LISTS FILES)
    file(READ "${BASE}/${name}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(LENGTH "${hex}" hex_length)
    math(EXPR length "${hex_length} / 2")
    get_filename_component(extension "${name}" LAST_EXT)
    string(SUBSTRING "${extension}" 1 -1 extension)
    set(type "${types_${extension}}")
    if(type STREQUAL "")
        set(type "application/octet-stream")
    endif()
    if(name STREQUAL "index.html")
        set(path "/")
    else()
        set(path "/${name}")
    endif()
    string(APPEND arrays "const char File${index}[] = {${bytes} 0};\n")
    string(APPEND table "    {\"${path}\", \"${type}\", {File${index}, ${length}}},\n")
    math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.new" "// Generated from station/web by cmake/EmbedFiles.cmake; do not edit.
#include \"station/WebAssets.h\"

namespace tonkarel::station {
namespace {
${arrays}
const TWebAsset Assets[] = {
${table}};
}  // namespace

std::span<const TWebAsset> WebAssets()
{
    return Assets;
}

}  // namespace tonkarel::station
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
