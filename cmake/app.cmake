# placeholder: the main window's targets
