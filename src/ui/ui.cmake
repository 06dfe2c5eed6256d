# The program's icon, compiled in as ":/icon/reelbeam_icon.png". On a static
# library qt_add_resources builds an object library that is linked straight
# into every consumer, so the collection registers itself at start-up
# (qInitResources_resources) without an explicit Q_INIT_RESOURCE.
qt_add_resources(reelbeam_core "resources"
    PREFIX "/icon"
    BASE ui
    FILES ui/reelbeam_icon.png
    OPTIONS --format-version 1 --no-compress)
