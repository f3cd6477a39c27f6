# Runs the tests that start the command-line tool with HOME pointing at a seeded stand-in for the
# user's home and no XDG folders set, as in a developer's own shell, and checks that the stand-in
# comes out byte for byte as it went in: the tests' private home must win over the user's.
#   cmake -DBUILD_DIR=... -DFAKE_HOME=... -DCTEST=... -P check_user_home.cmake
file(REMOVE_RECURSE ${FAKE_HOME})
set(settings ${FAKE_HOME}/.local/share/velmora-usb-link/settings)
file(MAKE_DIRECTORY ${settings} ${FAKE_HOME}/.config/velmora-usb-link)
# Five backups per ESC, as the tool keeps them: one more made here would trim the oldest.
foreach(controller C0 C1 C2 C60)
  foreach(day 01 02 03 04 05)
    file(WRITE ${settings}/AIRPLANE_${controller}_202001${day}-120000.json
         "{\"controller\": \"${controller}\", \"day\": ${day}}\n")
  endforeach()
endforeach()
file(WRITE ${FAKE_HOME}/.config/velmora-usb-link/lang.ini "[set]\nlang_select=1\n")

function(snapshot out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${FAKE_HOME} ${FAKE_HOME}/*)
  list(SORT entries)
  set(text "")
  foreach(entry ${entries})
    if(IS_DIRECTORY ${FAKE_HOME}/${entry})
      string(APPEND text "${entry}/\n")
    else()
      file(SHA256 ${FAKE_HOME}/${entry} hash)
      string(APPEND text "${entry} ${hash}\n")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

snapshot(before)
set(ENV{HOME} ${FAKE_HOME})
foreach(var XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR)
  unset(ENV{${var}})
endforeach()
# The private home already exists (this test requires it); its setup is not run again under the
# tests that are running beside this one.
execute_process(
  COMMAND ${CTEST} --test-dir ${BUILD_DIR} -R "^(TestHome|ParallelUpgrade)\\."
          -FS velmora_test_home --timeout 120 --output-on-failure
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
snapshot(after)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the tests run with the stand-in home failed:\n${out}")
endif()
if(NOT out MATCHES "TestHome\\.BackupOfAToolStartedByATestLandsInThePrivateFolder")
  message(FATAL_ERROR "the backup test did not run:\n${out}")
endif()
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the user's home was changed.\nbefore:\n${before}\nafter:\n${after}")
endif()
message(STATUS "the user's home is as it was")
file(REMOVE_RECURSE ${FAKE_HOME})
