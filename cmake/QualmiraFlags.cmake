# Compiler flags every target of the project gets; numerics flags are part of the contract.
function(qualmira_set_flags target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The folder the target is defined in, reachable as "folder/file.h"; other folders come only
  # with the libraries the target links.
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${relative}")
  if(folder)
    qualmira_expose_folder(${target} ${folder} PUBLIC)
  endif()
  if(MSVC)
    # /fp:precise forbids contraction and reassociation; SSE2 is the x86 default since VS2012.
    target_compile_options(${target} PRIVATE /fp:precise /W4 /utf-8)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_compile_options(${target} PRIVATE /arch:SSE2)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off -fno-fast-math)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # x87 extended precision would change results: all float math in SSE2.
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()
endfunction()

# Makes "folder/file.h" reach the folder's headers from TARGET, and nothing else of the source tree:
# the include directory is a tree in the build folder that holds one link, named after the folder.
# The repository's root is never an include directory, so a header of a folder the target does not
# link (a layer above it) is not found.
function(qualmira_expose_folder target folder scope)
  set(tree ${CMAKE_BINARY_DIR}/include-trees/${folder})
  if(NOT IS_SYMLINK ${tree}/${folder})
    file(MAKE_DIRECTORY ${tree})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${tree}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${tree})
endfunction()

# One layer of the plug-in's core: a static library of the folder's sources. Its dependencies are
# declared by the caller with target_link_libraries, PUBLIC where the layer's headers include them.
function(qualmira_add_layer layer)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(qualmira_${layer} STATIC ${sources})
  qualmira_set_flags(qualmira_${layer})
  set_property(GLOBAL APPEND PROPERTY QUALMIRA_LAYER_LIBRARIES qualmira_${layer})
endfunction()
