# Two libraries for the include check's test: lib_high links lib_low.
list(APPEND OHMRIX_FOLDERS [=[lib_low|low|FALSE|]=])
list(APPEND OHMRIX_FOLDERS [=[lib_high|high|TRUE|]=])
set(OHMRIX_REACH_lib_low lib_low)
set(OHMRIX_REACH_lib_high lib_high lib_low)
