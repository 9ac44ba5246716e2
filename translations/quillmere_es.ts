<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>QObject</name>
    <message>
        <location filename="../platform/Dialogs.cpp" line="+52"/>
        <source>Hide All</source>
        <translation>Ocultar todas</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Skip Busy Folders</source>
        <translation>Omitir las carpetas en uso</translation>
    </message>
</context>
<context>
    <name>quillmere::FolderListView</name>
    <message>
        <location filename="../forms/FolderListView.cpp" line="+46"/>
        <source>Folders Status</source>
        <translation>Estado de las carpetas</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Private Folders List</source>
        <translation>Lista de carpetas privadas</translation>
    </message>
    <message>
        <location line="+104"/>
        <source>Hidden</source>
        <translation>Oculta</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Visible</source>
        <translation>Visible</translation>
    </message>
</context>
<context>
    <name>quillmere::HelpWindow</name>
    <message>
        <location filename="../forms/HelpWindow.cpp" line="+13"/>
        <source>Quillmere Help</source>
        <translation>Ayuda de Quillmere</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Help page</source>
        <translation>Página de ayuda</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>How to use Quillmere</source>
        <translation>Cómo usar Quillmere</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>The help page %1 cannot be read.</source>
        <translation>No se puede leer la página de ayuda %1.</translation>
    </message>
</context>
<context>
    <name>quillmere::TForm1</name>
    <message>
        <location filename="../forms/Unit1.cpp" line="+106"/>
        <source>Quillmere 3.0</source>
        <translation>Quillmere 3.0</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Add...</source>
        <translation>&amp;Añadir…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Remove</source>
        <translation>&amp;Quitar</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;Hide</source>
        <translation>&amp;Ocultar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;UnHide</source>
        <translation>&amp;Mostrar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide A&amp;ll</source>
        <translation>Ocultar &amp;todas</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>U&amp;nHide All</source>
        <translation>Mostrar to&amp;das</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Loc&amp;k</source>
        <translation>&amp;Bloquear</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>E&amp;xit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Password</source>
        <translation>&amp;Contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Set Password...</source>
        <translation>&amp;Establecer contraseña…</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>&amp;Options</source>
        <translation>&amp;Opciones</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hide All When the Screen &amp;Locks</source>
        <translation>Ocultar todas al &amp;bloquearse la pantalla</translation>
    </message>
    <message>
        <location line="+2"/>
        <location line="+1"/>
        <source>&amp;Help</source>
        <translation>Ay&amp;uda</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Home&amp;page</source>
        <translation>Página &amp;web</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>&amp;About</source>
        <translation>Acerca &amp;de</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Add a folder to hide list</source>
        <translation>Añadir una carpeta a la lista de carpetas que ocultar</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Remove a folder from hide list</source>
        <translation>Quitar una carpeta de la lista de carpetas que ocultar</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Hide</source>
        <translation>Ocultar</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>Hide the selected folder</source>
        <translation>Ocultar la carpeta seleccionada</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>UnHide</source>
        <translation>Mostrar</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>UnHide the selected folder</source>
        <translation>Volver a mostrar la carpeta seleccionada</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Private folders</source>
        <translation>Carpetas privadas</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>The folders that Quillmere keeps, each with its status: Hidden or Visible</source>
        <translation>Las carpetas que gestiona Quillmere, cada una con su estado: Oculta o Visible</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <location line="+126"/>
        <source>ERROR: ErrorCode=5. Please contact the author.</source>
        <translation>ERROR: ErrorCode=5. Póngase en contacto con el autor.</translation>
    </message>
    <message>
        <location line="+191"/>
        <source>Please select an item from the folders list.</source>
        <translation>Seleccione un elemento de la lista de carpetas.</translation>
    </message>
    <message>
        <location line="+68"/>
        <source>The list of folders was changed by another program. Select the folder again.</source>
        <translation>Otro programa ha cambiado la lista de carpetas. Vuelva a seleccionar la carpeta.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Quillmere %1</source>
        <translation>Quillmere %1</translation>
    </message>
    <message>
        <location line="+7"/>
        <source>These programs are using %1: %2. Hide it anyway?</source>
        <translation>Estos programas están usando %1: %2. ¿Ocultarla de todos modos?</translation>
    </message>
    <message>
        <location line="+67"/>
        <location line="+38"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location line="-35"/>
        <source>These programs are using folders of the list:
%1
Hide them anyway?</source>
        <translation>Estos programas están usando carpetas de la lista:
%1
¿Ocultarlas de todos modos?</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>the list of folders was changed by another program</source>
        <translation>otro programa ha cambiado la lista de carpetas</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>the engine gave no reason</source>
        <translation>no se ha indicado ningún motivo</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>These folders could not be hidden:
%1</source>
        <translation>No se han podido ocultar estas carpetas:
%1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>These folders could not be made visible:
%1</source>
        <translation>No se han podido volver a mostrar estas carpetas:
%1</translation>
    </message>
    <message numerus="yes">
        <location line="+8"/>
        <source>%n hidden folders</source>
        <translation>
            <numerusform>%n carpeta oculta</numerusform>
            <numerusform>%n carpetas ocultas</numerusform>
        </translation>
    </message>
    <message>
        <location line="+30"/>
        <source>Hiding when the screen locks could not be turned on: %1</source>
        <translation>No se ha podido activar la ocultación al bloquearse la pantalla: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Hiding when the screen locks could not be turned off: %1</source>
        <translation>No se ha podido desactivar la ocultación al bloquearse la pantalla: %1</translation>
    </message>
</context>
<context>
    <name>quillmere::TProgressWindow</name>
    <message>
        <location filename="../forms/ProgressWindow.cpp" line="+31"/>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Hiding %1 of %2 folders</source>
        <translation>Ocultando la carpeta %1 de %2</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Showing %1 of %2 folders</source>
        <translation>Mostrando la carpeta %1 de %2</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>Stopping...</source>
        <translation>Deteniendo…</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmAbout</name>
    <message>
        <location filename="../forms/Unit2.cpp" line="+124"/>
        <source>About </source>
        <translation>Acerca de </translation>
    </message>
    <message>
        <location line="+4"/>
        <location line="+63"/>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <location line="-53"/>
        <source>Quillmere  3.0</source>
        <translation>Quillmere  3.0</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>Go to my homepage!</source>
        <translation>¡Visite mi página web!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Homepage:</source>
        <translation>Página web:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Email:</source>
        <translation>Correo:</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Email to me!</source>
        <translation>¡Escríbame!</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Author:  </source>
        <translation>Autor:  </translation>
    </message>
    <message>
        <location line="+7"/>
        <source>Quillmere: a grey folder with a yellow padlock</source>
        <translation>Quillmere: una carpeta gris con un candado amarillo</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmPassword</name>
    <message>
        <location filename="../forms/password.cpp" line="+20"/>
        <location line="+20"/>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <location line="-19"/>
        <source>Type your password to access the program:</source>
        <translation>Escriba su contraseña:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>The password that opens Quillmere</source>
        <translation>La contraseña que abre Quillmere</translation>
    </message>
    <message>
        <location line="+23"/>
        <source>Wrong password!</source>
        <translation>¡Contraseña incorrecta!</translation>
    </message>
</context>
<context>
    <name>quillmere::TfrmSetpsw</name>
    <message>
        <location filename="../forms/setpsw.cpp" line="+44"/>
        <source>Set password</source>
        <translation>Establecer contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Set your password to access the program:</source>
        <translation>Establezca su contraseña:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm:</source>
        <translation>Confirmar:</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password</source>
        <translation>La nueva contraseña</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>The new password once more, to confirm it</source>
        <translation>La nueva contraseña otra vez, para confirmarla</translation>
    </message>
    <message>
        <location line="+14"/>
        <source>Please confirm your password carefully!</source>
        <translation>¡Confirme su contraseña con cuidado!</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>OK!</source>
        <translation>¡Hecho!</translation>
    </message>
</context>
</TS>
