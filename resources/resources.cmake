# Resources, translations and installation of the agent; included at the end of
# src/CMakeLists.txt, once orvixcore and korvel-orvix exist.
#
# The compiled resources (images, licence, later pages and scripts, and the
# translation catalogues) are an object library whose objects go straight into
# every program that links orvixcore. Inside the static library itself, rcc's
# objects would be dropped by the linker, because nothing refers to them; here
# they always register their tree at start, in the agent and in every test.

set(ORVIX_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)

# Catalogues: quillet_<locale>.ts -> quillet_<locale>.qm, served from
# ":/translations/translations/".
file(GLOB ORVIX_TS_FILES CONFIGURE_DEPENDS ${ORVIX_RESOURCES_DIR}/translations/quillet_*.ts)
set_source_files_properties(${ORVIX_TS_FILES} PROPERTIES
    OUTPUT_LOCATION ${CMAKE_CURRENT_BINARY_DIR}/translations)
qt5_add_translation(ORVIX_QM_FILES ${ORVIX_TS_FILES})

set(ORVIX_TRANSLATIONS_QRC ${CMAKE_CURRENT_BINARY_DIR}/translations/translations.qrc)
set(qrc_body "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n    <qresource prefix=\"/translations/translations\">\n")
foreach(qm IN LISTS ORVIX_QM_FILES)
    get_filename_component(qm_name ${qm} NAME)
    string(APPEND qrc_body "        <file alias=\"${qm_name}\">${qm}</file>\n")
endforeach()
string(APPEND qrc_body "    </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${ORVIX_TRANSLATIONS_QRC} CONTENT "${qrc_body}")

qt5_add_resources(ORVIX_RCC_SOURCES
    ${ORVIX_RESOURCES_DIR}/resources.qrc
    ${ORVIX_TRANSLATIONS_QRC})
add_library(orvixresources OBJECT ${ORVIX_RCC_SOURCES} ${ORVIX_QM_FILES})
set_target_properties(orvixresources PROPERTIES AUTORCC OFF AUTOMOC OFF)
target_link_libraries(orvixresources PRIVATE Qt5::Core)
target_sources(orvixcore INTERFACE $<TARGET_OBJECTS:orvixresources>)
add_dependencies(orvixcore orvixresources)

# Installation: the program, its menu entry, the log-in autostart entry and the
# icon in the sizes a desktop's icon theme looks for.
include(GNUInstallDirs)
install(TARGETS korvel-orvix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ORVIX_RESOURCES_DIR}/desktop/korvel-orvix.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Desktops read autostart entries from /etc/xdg/autostart; under a prefix of
# /usr that is where they go (beside it, so also when the package is staged
# under <folder>/usr), under any other prefix they stay inside it.
install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
        get_filename_component(orvix_root \"\${CMAKE_INSTALL_PREFIX}\" DIRECTORY)
        string(REGEX REPLACE \"/$\" \"\" orvix_root \"\${orvix_root}\")
        set(orvix_autostart_dir \"\${orvix_root}/etc/xdg/autostart\")
    else()
        set(orvix_autostart_dir \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
    endif()
    file(INSTALL \"${ORVIX_RESOURCES_DIR}/desktop/korvel-orvix-autostart.desktop\"
        DESTINATION \"\${orvix_autostart_dir}\"
        RENAME korvel-orvix.desktop)
")
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${ORVIX_RESOURCES_DIR}/images/icons/korvel-orvix-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME korvel-orvix.png)
endforeach()
