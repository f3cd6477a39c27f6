# Makes the private home of a test run afresh: cmake -DTEST_HOME=DIR -P make_test_home.cmake.
# What one run leaves there (backups, a language choice) must not steer the next. The runtime folder
# is the user's own and closed to others, as the single-instance guard demands.
if(NOT TEST_HOME)
  message(FATAL_ERROR "TEST_HOME not given")
endif()
file(REMOVE_RECURSE ${TEST_HOME})
foreach(sub home data config cache state runtime)
  file(MAKE_DIRECTORY ${TEST_HOME}/${sub})
endforeach()
file(CHMOD ${TEST_HOME}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
