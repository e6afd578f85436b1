# What keeps a full build cheap: a fast linker, and sources compiled in
# batches (unity build), which saves most of the cost of reading the same Qt
# headers and instrumenting the same inline code in every file. Precompiled
# headers were measured too: with GCC they load a 170 MB image into every
# compile and gained nothing over the batches.
#
# Files of one target share a batch, so names private to a file (in an
# anonymous namespace, or static) must not repeat within its target.

option(VORLEN_UNITY "Compile each target's sources in batches (unity build)" ON)
set(VORLEN_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")

# mold links the sanitized test programs several times faster than ld.bfd.
option(VORLEN_FAST_LINK "Link with mold when it is installed" ON)
find_program(VORLEN_MOLD mold)
if(VORLEN_FAST_LINK AND VORLEN_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
# A program loads only the shared libraries it calls: a test of the model
# does not map the PDF, OCR and video libraries at every start, and each
# test case is a process of its own.
add_link_options(LINKER:--as-needed)

# Every test case runs as a process of its own. A sanitized program that is
# position independent spends half its start relocating itself (some
# 600,000 relocations); the test build links position-dependent programs,
# which start in half the time. Release builds stay position independent.
if(VORLEN_SANITIZE)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
endif()

function(vorlen_build_speed target)
  if(VORLEN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORLEN_UNITY_BATCH})
    # A batch sees the private types of its other files: GCC then warns of
    # members whose type "uses the anonymous namespace", which is harmless here.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
