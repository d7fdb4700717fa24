# cmake -DFILE=<shared object> -P SetOriginRunPath.cmake: an object that has a run path finds
# the libraries it needs in its own folder; one without keeps none (it loads none of ours).
file(READ_ELF "${FILE}" RUNPATH runpath RPATH rpath)
if(runpath OR rpath)
  file(RPATH_SET FILE "${FILE}" NEW_RPATH "$ORIGIN")
endif()
