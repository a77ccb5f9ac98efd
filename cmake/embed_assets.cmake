# Writes OUTPUT, a C++ file that defines one function per asset returning the file's bytes,
# in NAMESPACE, after including HEADER (which declares them):
#   cmake -DOUTPUT=file.cpp -DHEADER=arcade/replay/replay_page.hpp -DNAMESPACE=arcade
#         -DASSETS="function=path;..." -P cmake/embed_assets.cmake
foreach(required OUTPUT HEADER NAMESPACE ASSETS)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_assets.cmake needs -D${required}=...")
  endif()
endforeach()
set(source "// Made by cmake/embed_assets.cmake from the page's files; do not edit.\n")
string(APPEND source "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
foreach(asset IN LISTS ASSETS)
  string(REPLACE "=" ";" parts "${asset}")
  list(GET parts 0 function)
  list(GET parts 1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND source "\nstd::string_view ${function}() {\n"
         "    static constexpr unsigned char bytes[] = {\n${bytes}0};\n"
         "    return {reinterpret_cast<const char*>(bytes), ${size}};\n}\n")
endforeach()
string(APPEND source "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.new" "${source}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
