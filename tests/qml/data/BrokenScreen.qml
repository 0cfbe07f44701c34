import QtQuick 2.15

// A document with an error: the shell must show the placeholder and report it.
Item {
    notAProperty: 1
}
