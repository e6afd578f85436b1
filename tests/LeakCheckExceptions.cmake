# Read by CTest after the suites are listed: suites whose leak reports cannot
# be read (see tests/CMakeLists.txt) run without the leak check.
set_tests_properties([==[x11/VideoPreviewView]==] PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
