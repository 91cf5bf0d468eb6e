# SPDX-License-Identifier: GPL-3.0-or-later
# The files of app/'s two libraries, for app/CMakeLists.txt and, the core's,
# for the fuzz project (fuzz/CMakeLists.txt), which compiles them again with
# its own flags.
#
# lumivast_core: the window-free part, over imaging/ and platform/ (QtCore
# and QtGui, never a widget header): the working picture, the folder
# listing, naming, the settings record and the options kept beside it, the
# batch engine and `lumivast --batch`. A program that runs the batch links it
# alone.
set(lumivast_core_sources
    batchcommand.cpp
    batchcommand.h
    batchengine.cpp
    batchengine.h
    batchflags.cpp
    batchflags.h
    batchorder.cpp
    batchorder.h
    batchprogress.cpp
    batchprogress.h
    batchreport.cpp
    batchreport.h
    batchtree.cpp
    batchtree.h
    commandline.cpp
    commandline.h
    extrasettings.cpp
    extrasettings.h
    folderlist.cpp
    folderlist.h
    naming.cpp
    naming.h
    optionoverrides.cpp
    optionoverrides.h
    photoexport.cpp
    photoexport.h
    photojob.cpp
    photojob.h
    photooptions.h
    picture.cpp
    picture.h
    presets.cpp
    presets.h
    recipe.cpp
    recipe.h
    recipecommand.cpp
    recipecommand.h
    recipeengine.cpp
    recipeengine.h
    settings.cpp
    settings.h)
list(TRANSFORM lumivast_core_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# lumivast_window: the main window, the viewer, the widget stand-ins, the
# preview and its decoder, the dialogs' seam; over the core and QtWidgets.
set(lumivast_window_sources
    Unit1.cpp
    Unit1.h
    Unit1_batch.cpp
    Unit1_commands.cpp
    Unit1_conveniences.cpp
    Unit1_files.cpp
    Unit1_layout.cpp
    Unit1_save.cpp
    Unit1_settings.cpp
    Unit2.cpp
    Unit2.h
    application.cpp
    application.h
    exportdialog.cpp
    exportdialog.h
    imageview.cpp
    imageview.h
    platformui.cpp
    platformui.h
    presetdialog.cpp
    presetdialog.h
    previewdecoder.cpp
    previewdecoder.h
    waitcursor.h
    widgets.cpp
    widgets.h)
list(TRANSFORM lumivast_window_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
