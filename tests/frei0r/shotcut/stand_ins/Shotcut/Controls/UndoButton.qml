// Stand-in for Shotcut's UndoButton (back to the default).
import QtQuick 2.12

Item {
    signal clicked()
}
