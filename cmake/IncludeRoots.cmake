# Each library exports only the folder it owns. Headers are included as "folder/Name.h"; the
# folder is reached through an include root of its own in the build tree that holds nothing but a
# link to that folder, so a file can include a header only of the libraries its own library links:
# signal/ and the decoder cannot see AudioIO/, the window or Qt, and AudioIO/ cannot see the window.
# Never export the project root: that would make every folder visible to every file again.
set(TONKAREL_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include-roots)

# The include root that holds only `folder`, made once per build tree.
function(tonkarel_include_root folder out)
    set(root ${TONKAREL_INCLUDE_ROOTS}/${folder})
    if(NOT IS_SYMLINK ${root}/${folder})
        file(MAKE_DIRECTORY ${root})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
    set(${out} ${root} PARENT_SCOPE)
endfunction()

# `target` owns `folder`: its sources and everything that links it include "folder/Name.h".
function(tonkarel_export_folder target folder)
    tonkarel_include_root(${folder} root)
    target_include_directories(${target} PUBLIC ${root})
endfunction()
