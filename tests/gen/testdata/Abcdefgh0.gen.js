if (typeof Abcdefgh0 === 'undefined') {window.Abcdefgh0 = () => {
  let n = 0;
  function unload() { n = -1 }

				if(typeof unload == "undefined")
	                return

	            const watchInt = setInterval(() => {
	                    let watch = document.querySelector(".Abcdefgh");
	                    if (!watch) {
	                        unload();
	                        clearInterval(watchInt);
	                    }
	            },100);
	        }
		}
			Abcdefgh0()
		