add_wine_test(json_tests SOURCES json_tests.cpp LIBS vexlink_viewerlink TIMEOUT 120)
# A stack overflow under Wine can end the process with exit code 0: only a run that
# reaches the closing summary, with no failure in it, passes.
set_tests_properties(json_tests PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
                                           FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
