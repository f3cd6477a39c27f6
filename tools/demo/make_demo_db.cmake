# Builds the demo firmware database with velmora-fwpack.
#   cmake -DFWPACK=<velmora-fwpack> -DOUT=<demo.db3> -DWORK=<scratch folder> -P make_demo_db.cmake
# Every image 1 starts with "DEMOFW:<version name>\n", which the demo ESC reads to report the version
# it was flashed with. The rest is seeded filler, so the file is the same on every build.
foreach(var FWPACK OUT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_demo_db.cmake needs -D${var}=...")
  endif()
endforeach()

set(title AIRPLANE)
set(controller VM-40A)
# version name (offered in the window) | package version text | seed
set(releases V1.0|1.0|11 V1.1|1.1|12 V2.0|2.0|21 V2.1|2.1|22)

file(MAKE_DIRECTORY "${WORK}")
set(partial "${OUT}.part")
file(REMOVE "${partial}")

function(fwpack)
  execute_process(COMMAND "${FWPACK}" ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${partial}")
    message(FATAL_ERROR "velmora-fwpack ${ARGN} failed (${rc})")
  endif()
endfunction()

# Hex text of 'bytes' bytes: the prefix's bytes, then filler, in CR LF lines of 32 bytes.
function(image_hex out prefix bytes seed)
  string(HEX "${prefix}" head)
  string(LENGTH "${head}" head_len)
  math(EXPR fill_len "${bytes} * 2 - ${head_len}")
  string(RANDOM LENGTH ${fill_len} ALPHABET 0123456789abcdef RANDOM_SEED ${seed} fill)
  set(hex "${head}${fill}")
  string(LENGTH "${hex}" total)
  set(text "")
  set(pos 0)
  while(pos LESS total)
    string(SUBSTRING "${hex}" ${pos} 64 line)
    string(APPEND text "${line}\r\n")
    math(EXPR pos "${pos} + 64")
  endwhile()
  file(WRITE "${out}" "${text}")
endfunction()

fwpack(create "${partial}" --dbversion "DEMO-2024.1")
foreach(entry IN LISTS releases)
  string(REPLACE "|" ";" release "${entry}")
  list(GET release 0 name)
  list(GET release 1 version)
  list(GET release 2 seed)
  image_hex("${WORK}/${name}-1.hex" "DEMOFW:${name}\n" 3072 ${seed})
  math(EXPR seed2 "${seed} + 100")
  image_hex("${WORK}/${name}-2.hex" "" 1024 ${seed2})
  fwpack(add "${partial}" --title ${title} --controller ${controller} --version ${version}
         --name ${name} --image1 "${WORK}/${name}-1.hex" --image2 "${WORK}/${name}-2.hex")
endforeach()
file(RENAME "${partial}" "${OUT}")
