# What ctest reads in the source folder, where a test preset of
# CMakePresets.json is run before its build folder was configured: it says
# what to run first. ctest makes each preset's folder for its log, and reads
# that folder from then on, so the same words are left there for the next
# run; configuring the build replaces them with its tests.
# ctest reads this file in the folder it was started in, where it found the
# presets, and knows no other name for it.
set(ghostrail_source $ENV{PWD})
file(READ ${ghostrail_source}/CMakePresets.json ghostrail_presets)
string(JSON ghostrail_count LENGTH "${ghostrail_presets}" testPresets)
math(EXPR ghostrail_last "${ghostrail_count} - 1")
set(ghostrail_first "")
foreach(ghostrail_index RANGE ${ghostrail_last})
    string(JSON ghostrail_preset GET "${ghostrail_presets}" testPresets ${ghostrail_index} configurePreset)
    # Every configure preset builds in build/NAME.
    set(ghostrail_folder ${ghostrail_source}/build/${ghostrail_preset})
    set(ghostrail_words "build/${ghostrail_preset} is not configured yet: run cmake --preset ${ghostrail_preset} and cmake --build --preset ${ghostrail_preset} first, then ctest --preset ${ghostrail_preset}")
    if(NOT EXISTS ${ghostrail_folder}/CMakeCache.txt)
        file(WRITE ${ghostrail_folder}/CTestTestfile.cmake "message(NOTICE \"${ghostrail_words}\")\n")
        string(APPEND ghostrail_first "${ghostrail_words}\n")
    endif()
endforeach()
message(NOTICE "${ghostrail_first}")
