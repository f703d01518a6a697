# varnel_library(<name> <folder> [NO_QT] [LIBS ...] [EXCLUDE_DIRS ...] [EXCLUDE_FILES ...])
# A static library of every .cpp below <folder>. The folder itself is the library's public include
# root, so a header is included by its path below the folder ("storable.h", "messages/message.h"),
# and only libraries that link this one see its headers. NO_QT builds plain C++: no Qt link, no Qt
# include folders and no precompiled Qt headers, so that a Qt include in the folder fails to build.
set(VARNEL_PCH_HEADERS <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QVariant>
    <QtCore/QList> <QtCore/QVector> <QtCore/QMap> <QtCore/QHash> <QtCore/QMutex>
    <QtCore/QDataStream> <QtCore/QDebug> <QtCore/QLoggingCategory> <QtCore/QThread>
    <QtCore/QTimer> <QtCore/QDateTime> <QtCore/QFile> <QtCore/QDir>)

function(varnel_library name folder)
  cmake_parse_arguments(VL "NO_QT" "" "LIBS;EXCLUDE_DIRS;EXCLUDE_FILES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h
       ${CMAKE_SOURCE_DIR}/${folder}/*.qrc)
  foreach(dir IN LISTS VL_EXCLUDE_DIRS)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${dir}/")
  endforeach()
  foreach(f IN LISTS VL_EXCLUDE_FILES)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # Keep the target alive while the folder has no code yet.
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}_stub.cpp)
    file(WRITE ${stub} "// no code yet\n")
    list(APPEND sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/${folder})
  target_link_libraries(${name} PUBLIC ${VL_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(NOT VL_NO_QT)
    target_link_libraries(${name} PUBLIC Qt5::Core)
    target_compile_definitions(${name} PUBLIC QT_MESSAGELOGCONTEXT)
    target_precompile_headers(${name} PRIVATE ${VARNEL_PCH_HEADERS})
  endif()
endfunction()
