# Batch compilation (OHMRIX_UNITY): the sources of a target are compiled several
# to a compiler run, each batch one file that includes them. Sources whose file-
# local names (anonymous namespaces, static functions, enumerators) repeat those
# of a neighbour in the same folder are compiled on their own; they are listed
# here by path from the project's root. A clash shows as a "redefinition" or
# "conflicts with a previous declaration" error in a Unity/unity_<n>_cxx.cxx of
# the build folder: list the file that error names (or give its local names
# names of their own). Batches follow the sorted list of a target's sources, so
# a file added to a folder can bring two others into one batch.
set(OHMRIX_UNITY_ALONE
  analysis/windows/nodeset_dlog.cpp
  analysis/windows/noise_analysis.cpp
  analysis/windows/options_dlog.cpp
  analysis/windows/savelist_dlogs.cpp
  app/link/queries/result_queries.cpp
  devices/bsim3/b3eval.cpp
  devices/general/dig/digsetup.cpp
  devices/general/tra/traload.cpp
  devices/mos/bsim2/bsim2.cpp
  devices/mos/common/qmosacld.cpp
  devices/mos/mos1/mos1.cpp
  devices/mos/mos2/mos2.cpp
  devices/mos/mos3/mos3.cpp
  devices/mos/mos6/mos6.cpp
  frontend/datatable.cpp
  frontend/evaluate.cpp
  frontend/parser.cpp
  frontend/runloop.cpp
  frontend/subckt.cpp
  frontend/sweeps.cpp
  frontend/userfunc.cpp
  graph/grid_special.cpp
  input/dotcards.cpp
  input/models.cpp
  kernel/ptfuncs.cpp
  kernel/sparse/sprefactor.cpp
  kernel/sparse/spsolve.cpp
  tests/analysis/windows/document_test.cpp
  tests/app/link/shell/remote_run_test.cpp
  tests/devices/bsim4/bsim4_load_test.cpp
  tests/devices/bsim4/bsim4_prep_test.cpp
  tests/devices/general/jfet_test.cpp
  tests/devices/general/src_test.cpp
  tests/devices/general/tra_test.cpp
  tests/devices/mos/bsim2_test.cpp
  tests/devices/mos/conductance_test.cpp
  tests/devices/mos/mos2_circuits_test.cpp
  tests/devices/mos/mos2_test.cpp
  tests/devices/mos/mos3_test.cpp
  tests/frontend/fn_fft_test.cpp
  tests/graph/link/link_test.cpp
  tests/graph/link/threads_test.cpp
  tests/input/dotcards_test.cpp
  tests/input/poly_test.cpp
  tests/kernel/memory_test.cpp
  tests/kernel/newton_test.cpp
  tests/kernel/parsetree_test.cpp
  tests/tools/one_node_test.cpp
  tests/tools/pz_reference_test.cpp
  tests/tools/smallsig_determined_test.cpp
  tests/tools/solve_accuracy_test.cpp
  tests/tools/tran_sources_test.cpp
  tests/kernel/sparse/sparse_order_test.cpp
  tests/kernel/taskrun_test.cpp
  tests/platform/yaaf/string_list_stream_test.cpp
)
# GCC 12's optimiser, inlining across the whole batch, reports a copy of a
# parameter record as overflowing; no such size can occur, and the file alone
# compiles clean at -O3.
list(APPEND OHMRIX_UNITY_ALONE kernel/sensan.cpp)
# Every device's descriptor table names its arrays alike (kTerminals,
# kInstanceParams, ...): compiled on their own as a rule.
set(OHMRIX_UNITY_ALONE_REGEX "_desc\\.cpp$")

# Marks the listed sources of every target of the project; called once, after
# all the targets are defined.
function(ohmrix_unity_mark_alone)
  set(dirs "${PROJECT_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(srcs ${t} SOURCES)
      if(NOT srcs)
        continue()
      endif()
      get_target_property(tdir ${t} SOURCE_DIR)
      foreach(s IN LISTS srcs)
        if(s MATCHES "^\\$<")
          continue()
        endif()
        get_filename_component(abs "${s}" ABSOLUTE BASE_DIR "${tdir}")
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
        if(rel IN_LIST OHMRIX_UNITY_ALONE OR rel MATCHES "${OHMRIX_UNITY_ALONE_REGEX}")
          set_property(SOURCE "${abs}" TARGET_DIRECTORY ${t} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
