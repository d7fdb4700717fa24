# The Python interpreter of the package and of every Python-driven test: one that has
# NumPy, since a PATH python3 of a version manager may lack it.
function(zok_python_has_numpy result candidate)
  execute_process(COMMAND ${candidate} -c "import numpy" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
if(NOT DEFINED Python3_EXECUTABLE)
  find_program(ZOK_PYTHON3 NAMES python3 VALIDATOR zok_python_has_numpy
               PATHS /usr/bin NO_CACHE REQUIRED)
  set(Python3_EXECUTABLE ${ZOK_PYTHON3} CACHE FILEPATH "Python interpreter of the zok package and the tests")
endif()
