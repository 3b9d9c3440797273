// The dictionary client: the translation library is loaded at start-up and
// every user-visible text of the monitor is asked from it in the language of
// the one process-wide `Diccionario`. Without the library (or without the
// lookup a text needs) the built-in Spanish text answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every text of the dictionary, written once: X(accessor, key) answers the key
// itself without the library; XF(accessor, key, fallback) answers its own
// Spanish text; F(accessor, key) takes one argument for the key's "%s".
#define MIREVO_TEXTOS_DICCIONARIO(X, XF, F) \
    X(TxtUnidadMin, "[min]") \
    X(TxtUnidadMmPorMv, "[mm/mV]") \
    X(TxtUnidadMmPorSeg, "[mm/seg]") \
    X(TxtUnidadSeg, "[seg]") \
    X(TxtDeseaBorrarElRegistro, "¿Desea Borrar el Registro?") \
    X(TxtAceptar, "Aceptar") \
    X(TxtAdvertencia, "Advertencia") \
    X(TxtAnterior, "Anterior") \
    X(TxtAsignar, "Asignar") \
    X(TxtAumentar, "Aumentar") \
    X(TxtBorrar, "Borrar") \
    X(TxtCancelar, "Cancelar") \
    X(TxtCargando, "Cargando") \
    X(TxtConfirmacion, "Confirmación") \
    X(TxtDisminuir, "Disminuir") \
    X(TxtEditando, "Editando") \
    X(TxtEditar, "Editar") \
    X(TxtError, "Error") \
    X(TxtFecha, "Fecha") \
    X(TxtInformacion, "Información") \
    X(TxtMasDatos, "Más datos") \
    X(TxtMusculo, "Músculo") \
    X(TxtNinguno, "Ninguno") \
    X(TxtNo, "No") \
    X(TxtNoSePudoCargarLaConfiguracionDelSistema, "No se pudo cargar la configuración del sistema.") \
    X(TxtNoSePudoGuardarLaConfiguracionDelSistema, "No se pudo guardar la configuración del sistema.") \
    X(TxtNoSePuedeBorrarElRegistro, "No se puede Borrar el Registro porque está usado por otra Tabla") \
    X(TxtNuevo, "Nuevo") \
    X(TxtOk, "Ok") \
    X(TxtPaciente, "Paciente") \
    X(TxtPausa, "Pausa") \
    X(TxtResetear, "Resetear") \
    X(TxtSalir, "Salir") \
    X(TxtSi, "Si") \
    X(TxtSiguiente, "Siguiente") \
    X(TxtTipo, "Tipo") \
    X(TxtTodos, "Todos") \
    X(TxtVolver, "Volver") \
    X(TxtProcesando, "Procesando...") \
    X(TxtNoSePudieronCargarLosSiguientesFiltros, "No se pudieron cargar los siguientes filtros") \
    X(TxtHabilitarCanales, "Habilitar Canales") \
    X(TxtEstudioCompleto, "Estudio Completo") \
    X(TxtInvertirCanal, "Invertir Canal") \
    X(TxtEstado, "Estado") \
    X(TxtLineaDeBase, "Línea de base") \
    X(TxtHabilitar, "Habilitar") \
    XF(TxtInvertirInvert, "Invertir_Invert", "Invertir") \
    XF(TxtCanalAbreviatura, "Canal_Abreviatura", "C") \
    X(TxtErrorDeLectura, "Error de lectura") \
    X(TxtErrorDeEscritura, "Error de escritura") \
    F(TxtErrorEn, "Error en %s") \
    X(TxtDesconocido, "Desconocido") \
    X(TxtAbortar, "Abortar") \
    X(TxtAyuda, "Ayuda") \
    X(TxtIgnorar, "Ignorar") \
    X(TxtNoATodo, "No a Todo") \
    X(TxtReintentar, "Reintentar") \
    X(TxtSiATodo, "Si a Todo") \
    X(TxtTodo, "Todo") \
    X(TxtCerrar, "Cerrar") \
    X(TxtPrimero, "Primero") \
    X(TxtUltimo, "Último") \
    X(TxtGraficarCanales, "Graficar Canales") \
    X(TxtErrorEnEdicion, "Error en edición") \
    X(TxtErrorAlSeleccionar, "Error al seleccionar") \
    X(TxtErrorDescripcionDuplicada, "Error: Descripción duplicada") \
    X(TxtErrorAlInsertar, "Error al insertar") \
    X(TxtRegistroModificadoPorOtroUsuario, "El registro fue modificado por otro usuario") \
    X(TxtRegistroBorradoPorOtroUsuario, "El registro fue borrado por otro usuario") \
    X(TxtRegistroFueraDeLaListaPorOtroUsuario, "El registro ya no está en la lista porque otro usuario lo modificó o lo borró") \
    X(TxtRegistroEnUsoPorOtroUsuario, "Otro usuario está modificando el registro; intente nuevamente en un momento") \
    X(TxtErrorAlBorrar, "Error al borrar") \
    X(TxtErrorAlAgregarLaDescripcionDelPKDeLaTabla, "Error al agregar la descripción del PK de la tabla") \
    X(TxtBaseDeDatosNoAsignada, "Base De Datos no Asignada") \
    X(TxtBaseDeDatosNoConectada, "Base De Datos no Conectada") \
    X(TxtNombreDeTablaNoAsignado, "Nombre de Tabla no Asignado") \
    X(TxtNombreDeCampoDescriptivoNoAsignado, "Nombre de Campo Descriptivo no Asignado") \
    X(TxtNombreDeCampoPKNoAsignado, "Nombre de Campo PK no Asignado") \
    X(TxtNombreDeCampoFiltroNoAsignado, "Nombre de Campo Filtro no Asignado") \
    X(TxtValorDelCampoFiltroNoAsignado, "Valor del Campo Filtro no Asignado") \
    F(TxtNoExisteLaTabla, "No Existe la Tabla %s") \
    F(TxtNoExisteElCampo, "No Existe el Campo %s") \
    F(TxtElCampoNoEsEntero, "El Campo %s no es entero: se espera SMALLINT, INTEGER, BIGINT, o NUMERIC o DECIMAL sin decimales") \
    F(TxtElCampoNoEsTexto, "El Campo %s no es de texto: se espera CHAR o VARCHAR") \
    F(TxtNoQuedanClaves, "No quedan claves para un registro nuevo: el generador de %s llegó al mayor valor posible") \
    F(TxtElCampoNoSePuedeEscribir, "El Campo %s no se puede escribir") \
    F(TxtElGeneradorNoEsCreciente, "El generador %s no es creciente: se espera INCREMENT BY positivo") \
    F(TxtDeseaBorrar, "¿Desea borrar %s?") \
    F(TxtLaBaseDeDatosGuardo, "La base de datos guardó %s") \
    F(TxtElCampoEsIdentidad, "El Campo %s es una identidad (GENERATED BY DEFAULT AS IDENTITY): se espera una clave que tome sus valores del generador") \
    X(TxtErrorAlEjecutarConsulta, "Error al ejecutar Consulta") \
    X(TxtMinimizarPantalla, "Minimizar pantalla") \
    X(TxtMinimizar, "Minimizar") \
    X(TxtResetearLaAdquisicionDeDatos, "Resetear la adquisición de datos") \
    X(TxtIndefinido, "Indefinido") \
    X(TxtBuscandoPuerto, "Buscando Puerto") \
    X(TxtEsperandoParametros, "Esperando Parámetros") \
    X(TxtAdquiriendo, "Adquiriendo") \
    X(TxtNoSeRecibenDatos, "NO SE RECIBEN DATOS") \
    X(TxtSiElEquipoTieneLaTarjetaPuesta, "Si el equipo tiene la Tarjeta puesta") \
    X(TxtMantengaPresionadoElBotonDeEventos, "mantenga PRESIONADO el BOTÓN DE EVENTOS.") \
    X(TxtErrorAlCargarIni, "Error al cargar Ini") \
    X(TxtErrorAlGuardarIni, "Error al guardar Ini") \
    X(TxtPierdeDatos, "Pierde DATOS") \
    X(TxtMostrarVentana, "Mostrar Ventana") \
    X(TxtMonitoreoSylvar, "Monitoreo Sylvar") \
    XF(TxtHintDeTeclaEnter, "HintDeTeclaEnter", "Enter") \
    XF(TxtHintDeTeclaEsc, "HintDeTeclaEsc", "Esc") \
    XF(TxtHintDeTeclaDelete, "HintDeTeclaDelete", "Supr") \
    X(TxtListado, "Listado") \
    X(TxtDispositivoEncontrado, "Dispositivo encontrado") \
    X(TxtErrorDeEntradaSalidaEnElDispositivo, "Error de entrada/salida en el dispositivo") \
    X(TxtErrorDeReset, "Error de reset") \
    X(TxtErrorEnArchivo, "Error en archivo") \
    X(TxtErrorGlobalDeDatos, "Error global de datos") \
    X(TxtEtiquetaDeDispositivo, "Etiqueta de dispositivo") \
    X(TxtExpiroElTiempoDeRespuesta, "Expiró el tiempo de respuesta.") \
    X(TxtFalloEnComando, "Fallo en comando") \
    X(TxtFuncionNoSoportada, "Función no soportada") \
    X(TxtIDFabricante, "ID Fabricante") \
    X(TxtIDProducto, "ID Producto") \
    X(TxtLaColaDelPuertoNoEstaLista, "La cola del puerto no está lista") \
    X(TxtLongitudDeParametroInvalida, "Longitud de parámetro inválida") \
    X(TxtManejadorInvalido, "Manejador inválido") \
    X(TxtNoHayDispositivosUSBCompatibles, "No hay dispositivos USB Compatibles.") \
    X(TxtNoSeEncuentraElDispositivo, "No se encuentra el dispositivo") \
    X(TxtParametroInvalido, "Parámetro inválido") \
    X(TxtRespuestaDesconocida, "Respuesta desconocida") \
    X(TxtRespuestaIncorrectaDelGrabador, "Respuesta incorrecta del grabador") \
    X(TxtMonitoreoYaAbiertoNoResponde, "Monitoreo Sylvar ya está abierto y no responde.") \
    X(TxtTasaDePuertoInvalida, "Tasa de puerto inválida") \
    X(TxtTipoDeAccesoInvalido, "Tipo de acceso inválido") \
    F(TxtErrorAlLeerLaVariableDeEntorno, "Error al leer la variable de entorno %s") \
    F(TxtConteoDeEntrada, "Conteo de Entrada= %s") \
    F(TxtNoSePuedeGraficarLaFrecuenciaDeMuestreo, "No se puede graficar la frecuencia de muestreo del grabador: %s Hz") \
    X(TxtComprendidoACK, "Comprendido (ACK)") \
    X(TxtNoComprendidoNACK, "No Comprendido (NACK)") \
    X(TxtPieDeArchivo, "Pie de archivo") \
    X(TxtCabeceraDeArchivo, "Cabecera de Archivo") \
    X(TxtCrearArchivo, "Crear Archivo") \
    X(TxtNoHayTarjeta, "No hay tarjeta") \
    X(TxtNoHayArchivo, "No hay archivo") \
    X(TxtEstadoInvalido, "Estado inválido") \
    X(TxtCRCIncorrecto, "CRC incorrecto") \
    X(TxtComandoIncorrecto, "Comando Incorrecto") \
    X(TxtBloqueIncorrecto, "Bloque incorrecto") \
    X(TxtLeyendo, "Leyendo") \
    X(TxtBorrandoBuffers, "Borrando Buffers") \
    X(TxtEscribiendo, "Escribiendo") \
    F(TxtNoSePuedeEnviarEsteComandoEnElEstadoActual, "No se puede enviar este comando en el estado actual (%s)") \
    X(TxtEsperar, "Esperar") \
    X(TxtMonitoreo, "Monitoreo") \
    X(TxtParametros, "Parámetros") \
    X(TxtProduccion, "Producción") \
    X(TxtRealizandoEstudio, "Realizando Estudio") \
    X(TxtBoton, "Botón") \
    X(TxtAgregar, "Agregar") \
    X(TxtPreguntarSiempreAntesDeRealizarEstaOperacion, "Preguntar siempre antes de realizar esta operación") \
    X(TxtEsNecesarioCerrarEstaVentana, "Es necesario cerrar esta ventana para procesar el pedido.") \
    X(TxtDeshabilitada, "Deshabilitada") \
    X(TxtConsultaExternaNoAsignada, "Consulta externa no asignada") \
    X(TxtDeshabilitacionAutomatica, "Deshabilitación Automática") \
    X(TxtElMonitoreoSeDeshabilita, "El monitoreo se deshabilita porque puede interferir en el uso de un dispositivo recientemente conectado.") \
    X(TxtPresioneHabilitar, "Presione \"Habilitar\" cuando termine de utilizar el dispositivo.")

// Each entry of the text list becomes one const method here. The object holds only the language:
// the library handle and its lookups are shared by the whole process, so a second TDiccionario
// would differ from the first in Idioma alone. Idioma is read at every call, so a change takes
// effect with the next text asked for, while strings already handed out, being copies, keep the
// old language until their owner asks again. The value goes to the library as it is, with no range
// check here. While no library is loaded it has no effect, because the built-in texts exist in
// Spanish only.
class TDiccionario {
public:
    // 0 Spanish, 1 English, 2 Portuguese, 5 Chilean Spanish, others Spanish.
    std::uint8_t Idioma = 0;

// Turns X(TxtAceptar, "Aceptar") into the declaration of TxtAceptar(), which takes no argument.
// The key is dropped here and matters only in the source file, where a macro of the same name
// produces the body. For these entries the key is both what the library is asked for and what the
// user reads without it. Correcting the wording of an entry, even an accent or a full stop,
// therefore also changes the key sent to the library, which has to know the new spelling to
// translate it. The accessor's name can change without touching the key, but its callers must
// follow.
#define MIREVO_DICC_PLANO(nombre, clave) std::string nombre() const;
// Declares the same kind of method as the plain macro, but takes a third parameter because these
// keys are identifiers rather than readable text. TxtCanalAbreviatura() asks the library for
// "Canal_Abreviatura" and answers "C" when the lookup is not bound; as a plain entry it would put
// the raw key on the screen. The fallback can be reworded without affecting the key. It is not
// consulted once the lookup is bound, not even for Spanish, so a new wording in this list does not
// alter what a loaded library answers.
#define MIREVO_DICC_RESPALDO(nombre, clave, respaldo) std::string nombre() const;
// The argument is a string, so callers convert numbers themselves. With the library, key and
// argument are handed over separately and the library composes the text, which lets a translation
// place the argument elsewhere in the sentence. Without it the first "%s" of the key is replaced:
// TxtNoExisteElCampo("EDAD") gives "No Existe el Campo EDAD". A second "%s" in a key would stay
// visible in that case, so an entry should carry exactly one. The argument is inserted as it is
// and not scanned again, so a "%s" inside it does no harm.
#define MIREVO_DICC_FORMATO(nombre, clave) std::string nombre(const std::string& argumento) const;
    // Expands the whole list into declarations; the source file expands it again into definitions,
    // so a new text needs one new entry and nothing else. The macros must be passed in the list's
    // order: plain, fallback, format. Plain and format entries both have two parameters, so
    // swapping those two would still expand, with the wrong signatures. In the list every entry
    // but the last ends in a backslash, and a line comment between entries would swallow all that
    // follow, since the lines are joined first. The #undef lines after this are needed because the
    // source file defines the same three names with bodies.
    MIREVO_TEXTOS_DICCIONARIO(MIREVO_DICC_PLANO, MIREVO_DICC_RESPALDO, MIREVO_DICC_FORMATO)
#undef MIREVO_DICC_PLANO
#undef MIREVO_DICC_RESPALDO
#undef MIREVO_DICC_FORMATO
};

// The program's single dictionary object.
extern TDiccionario Diccionario;

// Loads the library (from the program's folder, then from the library folder
// of the program's installation, then through the usual library search path)
// and binds its five lookups. A missing library is
// silent; a library without one of the lookups shows a message once.
void CargarLibreriaDiccionario();
// The same over an explicit list of candidate files, tried in order.
void CargarLibreriaDiccionario(const std::vector<std::string>& candidatos);
// Releases the library; texts obtained before stay valid.
void LiberarLibreriaDiccionario();

