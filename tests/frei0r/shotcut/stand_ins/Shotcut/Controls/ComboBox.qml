// Stand-in for Shotcut's ComboBox: Qt's own, which Shotcut's styles.
import QtQuick.Controls 2.12

ComboBox {
}
