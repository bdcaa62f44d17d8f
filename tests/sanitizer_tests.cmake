# Read by ctest in a sanitizer build, after the test lists of the test programs; kq_sanitize names the
# sanitizer (address or thread), set by the file tests/CMakeLists.txt generates around this one.

# Each end-to-end test runs the instrumented program, often with the web engine, beside its own Xvfb:
# count it as two processors so that a parallel run does not starve the programs' first paint. Its
# waits grow with the sanitizer's budget scale (KQTest_BudgetMs: five times under the thread sanitizer,
# three under the address sanitizer; the web engine's first start waits up to 450 s and 270 s): the
# test's own time limit stays above them, so that a hang is reported by the test, with the program's
# output, before ctest ends it.
if(kq_sanitize STREQUAL "thread")
    set(kq_e2e_timeout 900)
else()
    set(kq_e2e_timeout 600)
endif()
foreach(kq_test IN LISTS test_e2e_TESTS)
    set_tests_properties("${kq_test}" PROPERTIES PROCESSORS 2 TIMEOUT ${kq_e2e_timeout})
endforeach()

if(kq_sanitize STREQUAL "address")
    # Qt's web engine (its Chromium part, not instrumented) frees some of its own objects with a sized
    # delete whose size differs from the allocated one, when a page is torn down (WebContentsAdapter's
    # destructor). AddressSanitizer's suppressions cannot name a library for this check, so it is
    # switched off only in the processes of the tests that run the web engine; every other test keeps it.
    set(kq_web_engine_tests
        "^(ContentBrowser|ContentBrowserReady|ShellInputBoxHtml|ControlsInputHtmlEditor|LocalFileGuard|EditorFileStream|E2EWebContent|E2EWebLocalFiles|E2EWebClosedNetwork|E2EWebEditorFilesMemory|E2EWebDialogs|E2EWebLargeHtml|ContentBrowserDialogs|E2EHtmlInput)\\.")
    foreach(kq_test IN LISTS test_controls_TESTS test_shell_TESTS test_e2e_TESTS)
        if(kq_test MATCHES "${kq_web_engine_tests}")
            set_tests_properties("${kq_test}" PROPERTIES
                ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0")
        endif()
    endforeach()

    # The last-chance handler's tests throw through QApplication::notify on purpose; what Qt made for
    # that delivery is never freed (see the file). Full stacks so that the entries match Qt's own frames
    # only.
    foreach(kq_test IN LISTS test_shell_app_TESTS)
        set_tests_properties("${kq_test}" PROPERTIES ENVIRONMENT_MODIFICATION
            "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0;LSAN_OPTIONS=set:suppressions=lsan_escaped_exception.supp print_suppressions=0")
    endforeach()
endif()
