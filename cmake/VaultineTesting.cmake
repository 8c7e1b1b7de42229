# vaultine_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [GUI] [SESSION_BUS])
# Adds one Qt Test executable and registers it with ctest. GUI tests run on the offscreen platform.
# Every test gets its own home and XDG folders below the build tree so that no test touches the
# real home, nor another test's: Qt's test mode keeps its folders in the home (~/.qttest), where
# one test's launch would empty another's work folders.
# SESSION_BUS runs the test on a private D-Bus session bus of its own (dbus-run-session).
# XVFB runs it on an X server of its own (Xvfb), where there is one to start.
function(vaultine_add_test)
    cmake_parse_arguments(ARG "GUI;SESSION_BUS;XVFB" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE vaultine_flags Qt6::Test ${ARG_LIBS})
    target_compile_definitions(${ARG_NAME} PRIVATE
        VAULTINE_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    if(ARG_SESSION_BUS)
        find_program(VAULTINE_DBUS_RUN_SESSION dbus-run-session REQUIRED)
        add_test(NAME ${ARG_NAME} COMMAND "${VAULTINE_DBUS_RUN_SESSION}" -- $<TARGET_FILE:${ARG_NAME}>)
    elseif(ARG_XVFB)
        find_program(VAULTINE_XVFB Xvfb)
        if(VAULTINE_XVFB)
            add_test(NAME ${ARG_NAME} COMMAND "${PROJECT_SOURCE_DIR}/cmake/run-on-own-xserver.sh"
                $<TARGET_FILE:${ARG_NAME}>)
        else()
            add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
        endif()
    else()
        add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
    endif()
    set(home "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.home")
    file(MAKE_DIRECTORY "${home}/runtime")
    file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    # A test meets the same machine inside a desktop session as outside one: the session's bus,
    # display, runtime folder (the single-instance channel), language and desktop theme are the
    # test's own or none, so that nothing reaches the user's file manager or running Vaultine, and
    # texts, numbers and the spelling dictionary are those of the C locale (English).
    set(env
        "HOME=${home}"
        "XDG_DATA_HOME=${home}/data"
        "XDG_CONFIG_HOME=${home}/config"
        "XDG_CACHE_HOME=${home}/cache"
        "XDG_RUNTIME_DIR=${home}/runtime"
        "DBUS_SESSION_BUS_ADDRESS=unix:path=${home}/runtime/no-session-bus"
        "WAYLAND_DISPLAY="
        "XDG_CURRENT_DESKTOP="
        "XDG_SESSION_TYPE="
        "QT_QPA_PLATFORMTHEME="
        "QT_STYLE_OVERRIDE="
        "LC_ALL=C.UTF-8"
        "LANGUAGE="
        "QT_LOGGING_RULES=qt.qpa.*=false")
    if(NOT ARG_XVFB OR NOT VAULTINE_XVFB)
        list(APPEND env "DISPLAY=")
    endif()
    if(ARG_GUI)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES
        ENVIRONMENT "${env}"
        LABELS "${ARG_LABELS}"
        TIMEOUT 300)
endfunction()
